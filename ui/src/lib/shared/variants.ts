/** The six badge styles; catalogue entries (statuses, types) carry one of them as their colour. */
export const BADGE_VARIANTS = ['default', 'secondary', 'destructive', 'warning', 'success', 'outline'] as const;
export type BadgeVariant = (typeof BADGE_VARIANTS)[number];

export function isBadgeVariant(value: unknown): value is BadgeVariant {
  return typeof value === 'string' && (BADGE_VARIANTS as readonly string[]).includes(value);
}

export const badgeClasses: Record<BadgeVariant, string> = {
  default: 'border-transparent bg-brand text-white',
  secondary: 'border-transparent bg-neutral-100 text-neutral-900 dark:bg-neutral-800 dark:text-neutral-100',
  destructive: 'border-transparent bg-red-600 text-white',
  warning: 'border-transparent bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-200',
  success: 'border-transparent bg-emerald-100 text-emerald-900 dark:bg-emerald-900/40 dark:text-emerald-200',
  outline: 'border-neutral-300 text-neutral-900 dark:border-neutral-600 dark:text-neutral-100',
};

export type ButtonVariant = 'default' | 'secondary' | 'destructive' | 'outline' | 'ghost' | 'link';
export type ButtonSize = 'default' | 'sm' | 'lg' | 'icon';

export const buttonVariantClasses: Record<ButtonVariant, string> = {
  default: 'bg-brand text-white hover:bg-brand/90',
  secondary: 'bg-neutral-100 text-neutral-900 hover:bg-neutral-200 dark:bg-neutral-800 dark:text-neutral-100 dark:hover:bg-neutral-700',
  destructive: 'bg-red-600 text-white hover:bg-red-700',
  outline: 'border border-neutral-300 bg-transparent hover:bg-neutral-100 dark:border-neutral-600 dark:hover:bg-neutral-800',
  ghost: 'bg-transparent hover:bg-neutral-100 dark:hover:bg-neutral-800',
  link: 'bg-transparent text-brand underline-offset-4 hover:underline',
};

export const buttonSizeClasses: Record<ButtonSize, string> = {
  default: 'h-9 px-4 text-sm',
  sm: 'h-8 px-3 text-xs',
  lg: 'h-10 px-6 text-base',
  icon: 'h-9 w-9',
};

/** A button's classes; for plain buttons drawn many times over (a table's rows), where a component is too dear. */
export function buttonClass(variant: ButtonVariant = 'default', size: ButtonSize = 'default', extra = ''): string {
  return `inline-flex items-center justify-center gap-2 rounded-md font-medium transition-colors focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand disabled:pointer-events-none disabled:opacity-50 ${buttonVariantClasses[variant]} ${buttonSizeClasses[size]}${extra ? ` ${extra}` : ''}`;
}
